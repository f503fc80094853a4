/* The least a copy through 64 KiB buffers costs, as a yardstick beside cp
 * and VELNOR: every byte read into a buffer and written out again, nothing
 * looked at.
 *
 *   plain_copy in-place FROM TO   truncates TO and writes into it, as cp does
 *   plain_copy renamed FROM TO    writes a new file beside TO and renames it
 *                                 over TO, as VELNOR does
 *
 * Built and run by compare.py; exits 1 on any failure. */
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

static char buffer[64 * 1024];

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  const int renamed = strcmp(argv[1], "renamed") == 0;
  char temporary[4096];
  if (snprintf(temporary, sizeof temporary, "%s.plain-copy.tmp", argv[3]) >= (int)sizeof temporary) return 1;
  const int from = open(argv[2], O_RDONLY);
  const int to = open(renamed ? temporary : argv[3], O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (from < 0 || to < 0) return 1;
  for (;;) {
    const ssize_t got = read(from, buffer, sizeof buffer);
    if (got < 0) return 1;
    if (got == 0) break;
    for (ssize_t put = 0; put < got;) {
      const ssize_t wrote = write(to, buffer + put, (size_t)(got - put));
      if (wrote < 0) return 1;
      put += wrote;
    }
  }
  if (close(to) != 0 || close(from) != 0) return 1;
  if (renamed && rename(temporary, argv[3]) != 0) return 1;
  return 0;
}
