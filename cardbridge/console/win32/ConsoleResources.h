// Resource ids of the console's windows (console.rc and the C++ side).
#pragma once

// The program's icon: the executable's own and the notification area's.
#define IDI_CARDBRIDGE 1

// The notification-area menu and its commands.
#define IDM_TRAY 200
#define ID_ATVUVUZASET 40001
#define ID_ATVWLOG 40002
#define ID_ATCLOSE 40003

// The settings dialog.
#define IDD_SETVUVUZA 100
#define IDC_GROUPBOX1 1001
#define IDC_LABEL1 1002
#define IDC_EDTHOST 1003
#define IDC_LABEL2 1004
#define IDC_EDTWEBNAME 1005
#define IDC_LABEL3 1006
#define IDC_EDTWEBPORT 1007
#define IDC_BTNTEST 1008
#define IDC_BTNOK 1009
#define IDC_BTNCANCEL 1010

// The log viewer.
#define IDD_SHOWINFO 101
#define IDC_PAGECONTROL1 1101
#define IDC_BTNFINDERRORLOG 1102
#define IDC_BTNOPENERRORLOGDIR 1103
#define IDC_BTNCLOSE 1104
#define IDC_LISBERRORLOG 1105
#define IDC_REDTERRORLOG 1106
#define IDS_TABSHEET1 1110
#define IDS_VIEWLOG 1111
#define IDS_FINDERRORLOG 1112
#define IDS_OPENERRORLOGDIR 1113
#define IDS_FINDTXT 1114

// The folder picker.
#define IDD_GETDIRDIALOG 102
#define IDC_DIRDIRTREE 1201
#define IDC_LBLPATH 1202
#define IDC_EDTDIRPATH 1203
#define IDC_DIRBTNOK 1204
#define IDC_DIRBTNCANCEL 1205
