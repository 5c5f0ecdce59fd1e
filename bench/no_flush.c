/* Loaded with LD_PRELOAD, turns every flush into a no-op that succeeds: the same server binary
   measured without flushes. For benchmarks only. */
int fsync(int fd) {
  (void)fd;
  return 0;
}

int fdatasync(int fd) {
  (void)fd;
  return 0;
}
