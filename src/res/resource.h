// Resource ids shared by the resource script and the program.
#pragma once

#define IDD_MAIN_DIALOG 102 // the main window: an empty captionless pop-up
#define IDR_APP_ICON 128    // the program's icon, 256 x 256, 32 bits per pixel
