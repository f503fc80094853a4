// The process a run takes place in: its standard streams, and the signals
// that would end it or interrupt its writes.
#pragma once

namespace velnor {

// Sets the process up before any file is opened: a harmless device on
// every standard stream that is closed, so that no file of the run takes
// its descriptor; refused writes (a full file-size limit, a pipe whose
// reader has gone) reported as errors instead of signals; and every signal
// whose default action ends the process made to remove the new file of a
// replaced output first.
void set_up_process();

// A standard stream that is a file of the run (the input, the table or the
// output, or leading to it) takes nothing more. The reasons of a refused
// standard error go to standard output while that takes messages, else
// nowhere; a refused standard output gets no outcome message, and the
// exit status alone says how the run ended.
void refuse_standard_streams(bool output, bool error);

// True while standard output takes the outcome message.
[[nodiscard]] bool standard_output_taken();

// Standard output is OutputHexFile ("-"): it takes the HEX file's bytes
// alone. The outcome message goes to standard error instead, and the
// reasons of a refused standard error go nowhere.
void give_standard_output_to_output();

// True when the outcome message goes to standard error, as above.
[[nodiscard]] bool outcome_on_standard_error();

// True while standard error takes what is written to it.
[[nodiscard]] bool standard_error_taken();

// True when the run began with standard output closed (it writes to the
// null device since): an OutputHexFile of "-" would go nowhere.
[[nodiscard]] bool standard_output_was_closed();

}  // namespace velnor
