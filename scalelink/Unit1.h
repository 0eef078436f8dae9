/* scalelink: hands settings, records and description lines to DIBAL scales through the
 * exchange files that the scales' communication program watches in the folder Dir.
 *
 * Conventions shared by all five functions:
 * - Results: 0 for success, -1 for failure (F_Describe always gives 0).
 * - Texts are zero-terminated 8-bit texts read during the call only; a null pointer counts
 *   as the empty text. Text for the scale (NameText, LineText...) is GB2312.
 * - Dir is a plain prefix: every exchange file is Dir immediately followed by its name, so
 *   Dir ends with the folder separator; an empty Dir names the current folder. Dir plus any
 *   file name of the call must fit in 259 bytes, or the call ends at once without touching
 *   a file (with -1; F_Describe with 0).
 * - Every call blocks its thread until its exchange ends (up to minutes when the
 *   communication program does not answer); calls on the same Dir must not overlap.
 */
#ifndef SCALELINK_UNIT1_H
#define SCALELINK_UNIT1_H

#include <stdint.h>

/* The Windows API calling convention on 32-bit Windows; nothing elsewhere. */
#if defined(_WIN32) && !defined(_WIN64)
#define SCALELINK_CALL __stdcall
#else
#define SCALELINK_CALL
#endif

#if defined(_WIN32)
#if defined(SCALELINK_BUILDING)
#define SCALELINK_API __declspec(dllexport)
#else
#define SCALELINK_API __declspec(dllimport)
#endif
#else
#define SCALELINK_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Writes the communication program's control file "DIBCTRL.TXT" (24 option lines for the
 * serial port COM<ComPort>, or COM1 when ComPort is 0, and the scale ScaleNo at IpAddr) and
 * reads it back until its first line shows. 0 when it reads back as written. */
SCALELINK_API int32_t SCALELINK_CALL F_DibCtrl(const char* Dir, int32_t ScaleNo, const char* IpAddr,
                                               int32_t ComPort);

/* Writes CtrlCommand unchanged into "CTRL.TXT". -1 (after 713 ms) when a file ".ctrl.txt"
 * exists in Dir, otherwise 0 (after 500 ms). */
SCALELINK_API int32_t SCALELINK_CALL F_Ctrl(const char* Dir, const char* CtrlCommand);

/* Sends up to three description lines as T3 records with line numbers 1 to 3; lines 2 and 3
 * are trimmed, and a line that is exactly "*" is skipped. Always 0. */
SCALELINK_API int32_t SCALELINK_CALL F_Describe(const char* Dir, int32_t Num1, int32_t Num2,
                                                int32_t Num3, const char* LineText1,
                                                const char* LineText2, const char* LineText3);

/* Sends one description line as a T3 record and waits until the communication program has
 * marked it done. 0 when marked, -1 otherwise (also for a text that is not GB2312). */
SCALELINK_API int32_t SCALELINK_CALL F_DesSend(const char* Dir, int32_t Num1, int32_t Num2,
                                               int32_t Num3, const char* LineText, int32_t LineNo);

/* Sends one T2 record (a name and twelve numbers) and waits until the communication program
 * has marked it done. 0 when marked, -1 otherwise (also for a name that is not GB2312). */
SCALELINK_API int32_t SCALELINK_CALL F_Send(const char* NameText, const char* Dir, int32_t Num1,
                                            int32_t Num2, int32_t Num3, int32_t Num4, int32_t Num5,
                                            int32_t Num6, int32_t Num7, int32_t Num8, int32_t Num9,
                                            int32_t Num10, int32_t Num11, int32_t Num12);

#ifdef __cplusplus
}
#endif

#endif /* SCALELINK_UNIT1_H */
