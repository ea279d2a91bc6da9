// Resource identifiers of the projector. Several are fixed because titles, the packer and
// scripts rely on them (icons 128 and 198, the about box 3000, the form 211).
#pragma once

#define IDR_MAINFRAME 128  // icon, accelerators
#define IDI_TRAY 198
#define IDS_APP_TITLE 57344
#define IDR_FLASH_MENU 130
#define IDD_ABOUTBOX 3000
#define IDD_FORM 211
#define IDD_OPEN_LOCATION 3100

#define IDC_ABOUT_PRODUCT 3001
#define IDC_ABOUT_VERSION 3002
#define IDC_ABOUT_LEGAL 3003
#define IDC_ABOUT_WEB 3004
#define IDC_ABOUT_MAIL 3005
#define IDC_ABOUT_PICTURE 3006
#define IDC_ABOUT_MEMORY 3007
#define IDC_ABOUT_USAGE 3008
#define IDC_LOCATION 3101
#define IDC_BROWSE 3102
#define IDC_FORM_CONTROL 1000

#define ID_FILE_OPEN 57601
#define ID_CONFIG 32777
#define ID_HELP_FILE 32778
#define ID_APP_ABOUT 32780

// The movie control's player menu.
#define ID_FLASH_REWIND 20025
#define ID_FLASH_ZOOM_OUT 20030
#define ID_FLASH_SHOW_ALL 20034
#define ID_FLASH_LOW 20035
#define ID_FLASH_MEDIUM 20036
#define ID_FLASH_HIGH 20037
#define ID_FLASH_PLAY 20039
#define ID_FLASH_FORWARD 20040
#define ID_FLASH_BACK 20041
#define ID_FLASH_ZOOM_IN 20042
#define ID_FLASH_LOOP 20043
#define ID_FLASH_100 20046
