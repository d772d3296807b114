#include <unistd.h>

// Stands in for a running terminal: waits until a signal ends it.
int main() {
  for (;;) ::pause();
}
