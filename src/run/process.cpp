#include "process.h"

#include "diagnostics.h"
#include "textfile/platform.h"

namespace velnor {
namespace {

bool output_refused = false;
bool error_refused = false;
unsigned closed_at_start = 0;  // the standard streams closed when the run began

}  // namespace

void set_up_process() {
  closed_at_start = platform::fill_closed_standard_descriptors();
  // Before the handlers: an ignored signal is left alone by them.
  platform::ignore_write_signals();
  platform::remove_new_output_on_signals();
}

void refuse_standard_streams(bool output, bool error) {
  output_refused = output_refused || output;
  if (!error && !error_refused) return;
  // Standard error pointed at standard output's file stays refused when
  // that file is refused in turn.
  const bool moved = !output_refused && (error_refused || platform::send_standard_error_to_standard_output());
  error_refused = true;
  if (!moved) refuse_standard_error();
}

bool standard_output_taken() { return !output_refused; }

namespace {
bool output_on_standard_output = false;
}  // namespace

void give_standard_output_to_output() {
  output_on_standard_output = true;
  output_refused = true;
}

bool outcome_on_standard_error() { return output_on_standard_output; }

bool standard_error_taken() { return !error_refused; }

bool standard_output_was_closed() { return (closed_at_start & 2u) != 0; }

}  // namespace velnor
