#include "run_conversion.h"

int main(int argc, char** argv) { return velnor::run_conversion(argc, argv); }
