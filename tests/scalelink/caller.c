/* A calling program in C: it includes the header and links against the import library, so
 * that every export is imported by name.
 *   scalelink_caller        sends nothing (every line is "*"); ends with F_Describe's 0
 *   scalelink_caller DIR    writes the control file, hands over the command "CLR" and sends
 *                           a description line and a record through DIR, where the
 *                           communication program must be watching; ends with 0 when all
 *                           four succeed */
#include <stdio.h>

#include "scalelink/Unit1.h"

int main(int argc, char** argv) {
  if (argc < 2) return (int)F_Describe("", 1, 2, 3, "*", "*", "*");
  const char* dir = argv[1];
  const int32_t control = F_DibCtrl(dir, 5, "127.0.0.1", 0);
  const int32_t command = F_Ctrl(dir, "CLR");
  const int32_t line = F_DesSend(dir, 1, 2, 3, "x", 1);
  const int32_t record = F_Send("AB", dir, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 1, 12);
  printf("F_DibCtrl %d, F_Ctrl %d, F_DesSend %d, F_Send %d\n", (int)control, (int)command,
         (int)line, (int)record);
  return control == 0 && command == 0 && line == 0 && record == 0 ? 0 : 1;
}
