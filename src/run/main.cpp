#include "run_conversion.h"

#ifdef _WIN32
// Windows hands the arguments over as wide strings, so that file names in any
// script reach the file calls unchanged (MinGW links this with -municode).
int wmain(int argc, wchar_t** argv) { return velnor::run_conversion(argc, argv); }
#else
int main(int argc, char** argv) { return velnor::run_conversion(argc, argv); }
#endif
