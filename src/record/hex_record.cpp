#include "hex_record.h"

#include <cstring>

namespace velnor {

#if defined(VELNOR_HAVE_SSE2_SCAN)
// Out of line: the copy loop's frame needs no room for the padded chunk.
HexDecoding decode_hex_sse2_short(const char* hex, std::size_t count, std::uint8_t* bytes) {
  char padded[16];
  std::memset(padded, '0', sizeof padded);
  if (count != 0) std::memcpy(padded, hex, count);  // an empty run may have no address
  return decode_hex_sse2(padded, sizeof padded, bytes);
}
#endif

int required_byte_count(std::uint8_t type) {
  switch (static_cast<RecordType>(type)) {
    case RecordType::end_of_file:
      return 0;
    case RecordType::extended_segment_address:
    case RecordType::extended_linear_address:
      return 2;
    case RecordType::start_segment_address:
    case RecordType::start_linear_address:
      return 4;
    case RecordType::data:
      break;
  }
  return -1;
}

}  // namespace velnor
