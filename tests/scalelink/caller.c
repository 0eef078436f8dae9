/* A calling program in C: it includes the header and links against the import library, so
 * that every export is imported by name. Run without arguments it sends nothing (every line
 * is "*") and ends with F_Describe's result, 0. */
#include "scalelink/Unit1.h"

int main(int argc, char** argv) {
  const char* dir = argc > 1 ? argv[1] : "";
  if (argc > 2) {
    /* Not reached in the tests: these would wait for the communication program. */
    return (int)(F_DibCtrl(dir, 1, "127.0.0.1", 0) + F_Ctrl(dir, "R") +
                 F_DesSend(dir, 1, 2, 3, "x", 1) +
                 F_Send("x", dir, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 1, 12));
  }
  return (int)F_Describe(dir, 1, 2, 3, "*", "*", "*");
}
