// Data generator: the shared pictures of the game-data archive — the three font sheets, the HUD
// instruments, the splash picture, the plain white texture and the roost particle.
#pragma once

#include <vector>

#include "tools/datagen/image.h"
#include "tools/datagen/text.h"

// The font sheets: "font.png" (white text, "!" to "~"), "numbers.png" and "numbers-condensed.png"
// (race-number digits). The digits are dark: the number plates are recoloured from the ink,
// dark ink turning into the plate's foreground colour and the untouched plate into its background.
extern const DgSheetLayout DG_ASSET_FONT_TEXT;
extern const DgSheetLayout DG_ASSET_FONT_DIGITS;
extern const DgSheetLayout DG_ASSET_FONT_DIGITS_CONDENSED;

// HUD picture sizes.
enum {
    DG_ASSET_TACH_PIXELS = 256,
    DG_ASSET_SHIFTER_PIXELS = 256,
    DG_ASSET_PITBOARD_PIXELS = 256,
    DG_ASSET_TITLE_WIDTH = 1024,
    DG_ASSET_TITLE_HEIGHT = 512,
    DG_ASSET_ROOST_PIXELS = 64,
};

// Rev-counter scale: the game turns its needle by (rpm x 0.000046875 - 0.375) turns clockwise
// from straight up, so 0 rpm sits 135 degrees left of up and 16000 rpm 135 degrees right.
static const float DG_ASSET_TACH_MAX_RPM = 16000.0f;
static const float DG_ASSET_TACH_REDLINE_RPM = 12500.0f;

// Each maker appends its archive files; 1 on success.
int dg_assets_make_fonts(DgFont *font, std::vector<DgFile> *files);
int dg_assets_make_hud(DgFont *font, std::vector<DgFile> *files);
void dg_assets_make_misc(std::vector<DgFile> *files);

// The pictures on their own (for checks).
DgImage dg_assets_tach(DgFont *font);
DgImage dg_assets_shifter(DgFont *font);
DgImage dg_assets_pitboard(void);
DgImage dg_assets_title(DgFont *font);
DgImage dg_assets_roost(void);
