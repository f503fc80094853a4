#include "textfile/file_identity.h"

#include <gtest/gtest.h>

namespace {

using velnor::platform::FileIdentity;
using velnor::platform::same_identity;

// An identity as Windows reports it for a file whose 64-bit index is `index`
// on a volume with the serial number `volume`; with `id_last` above 0, also
// a 128-bit identifier that starts with the index and ends with `id_last`.
FileIdentity identity(unsigned volume, unsigned long long index, int id_last) {
  FileIdentity identity{};
  identity.volume_serial = volume;
  identity.file_index = index;
  if (id_last > 0) {
    identity.has_file_id = true;
    identity.id_volume_serial = 0x1234567800000000ULL | volume;
    for (int i = 0; i < 8; ++i) identity.file_id[i] = static_cast<unsigned char>(index >> (8 * i));
    identity.file_id[15] = static_cast<unsigned char>(id_last);
  }
  return identity;
}

FileIdentity with_id_byte(FileIdentity identity, int at, unsigned char value) {
  identity.file_id[at] = value;
  return identity;
}

FileIdentity with_id_volume(FileIdentity identity, unsigned long long volume) {
  identity.id_volume_serial = volume;
  return identity;
}

// A file system without 128-bit identifiers: the call succeeds and answers
// an identifier of all zeros.
FileIdentity with_zero_id(unsigned volume, unsigned index) {
  FileIdentity identity{};
  identity.volume_serial = volume;
  identity.file_index = index;
  identity.has_file_id = true;
  identity.id_volume_serial = volume;
  return identity;
}

struct IdentityCase {
  const char* name;
  FileIdentity a;
  FileIdentity b;
  bool same;
};

TEST(SameIdentity, The128BitIdentifierDecidesWhereBothFilesHaveOne) {
  const FileIdentity refs = identity(7, 0x100, 1);
  const IdentityCase cases[] = {
      {"one file", refs, refs, true},
      // ReFS: two files may share the 64-bit index.
      {"same index, identifiers differ in their last byte", refs, identity(7, 0x100, 2), false},
      {"same index, identifiers differ in the first byte past the index", refs,
       with_id_byte(refs, 8, 0x80), false},
      {"same index, identifiers differ in the first byte", refs, with_id_byte(refs, 0, 0x01), false},
      {"same identifier on volumes whose 64-bit serial numbers differ", refs,
       with_id_volume(refs, refs.id_volume_serial ^ (1ULL << 40)), false},
  };
  for (const IdentityCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(same_identity(c.a, c.b), c.same);
    EXPECT_EQ(same_identity(c.b, c.a), c.same);
  }
}

TEST(SameIdentity, The64BitIndexDecidesOtherwise) {
  const IdentityCase cases[] = {
      {"no identifiers: same volume and index", identity(7, 0x100, 0), identity(7, 0x100, 0), true},
      {"no identifiers: other index", identity(7, 0x100, 0), identity(7, 0x101, 0), false},
      {"no identifiers: other index, high half", identity(7, 0x100, 0), identity(7, 0x100 | 1ULL << 40, 0),
       false},
      {"no identifiers: other volume", identity(7, 0x100, 0), identity(8, 0x100, 0), false},
      {"zero identifiers: same volume and index", with_zero_id(7, 0x100), with_zero_id(7, 0x100), true},
      {"zero identifiers: other index", with_zero_id(7, 0x100), with_zero_id(7, 0x101), false},
      {"only one identifier: same volume and index", identity(7, 0x100, 1), identity(7, 0x100, 0), true},
      {"only one identifier: other index", identity(7, 0x100, 1), identity(7, 0x101, 0), false},
  };
  for (const IdentityCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(same_identity(c.a, c.b), c.same);
    EXPECT_EQ(same_identity(c.b, c.a), c.same);
  }
}

}  // namespace
