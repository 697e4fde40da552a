// Holds a lock of a file as another user would, for the overlap tests
// (tests/overlap_test.cpp): lock_holder MODE FILE. Run as root, it becomes
// the user nobody first. MODE is flock-shared or flock-exclusive (as
// flock -s and flock -x take them, on a handle open for reading), or
// lockf-read or lockf-write (a record lock over the whole file, on a handle
// open for reading, or for reading and writing). Once it holds the lock it
// writes "held" and a line end to standard output, and it lets go when
// standard input ends.
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: lock_holder MODE FILE\n");
    return 2;
  }
  const char* mode = argv[1];
  if (geteuid() == 0) {
    const passwd* nobody = getpwnam("nobody");
    if (nobody == nullptr || setgroups(0, nullptr) != 0 || setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0) {
      perror("lock_holder: becoming nobody");
      return 2;
    }
  }
  bool forWriting = strcmp(mode, "lockf-write") == 0;
  int handle = open(argv[2], (forWriting ? O_RDWR : O_RDONLY) | O_CLOEXEC);
  if (handle < 0) {
    perror("lock_holder: open");
    return 2;
  }
  int result = -1;
  if (strcmp(mode, "flock-shared") == 0 || strcmp(mode, "flock-exclusive") == 0) {
    result = flock(handle, mode[6] == 's' ? LOCK_SH : LOCK_EX);
  } else if (forWriting || strcmp(mode, "lockf-read") == 0) {
    struct flock range {};
    range.l_type = forWriting ? F_WRLCK : F_RDLCK;
    range.l_whence = SEEK_SET;
    result = fcntl(handle, F_SETLKW, &range);
  }
  if (result != 0) {
    perror("lock_holder: lock");
    return 2;
  }
  if (write(STDOUT_FILENO, "held\n", 5) != 5) return 2;
  char byte;
  while (read(STDIN_FILENO, &byte, 1) > 0) {
  }
  return 0;
}
