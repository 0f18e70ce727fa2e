// Data tool: makes the default game data — the archive "zzzz.vok" of shared pictures, fonts,
// bikes, riders and their collision shapes, engine sounds, and the default track's directory — from code and a
// TrueType font.
//
//   datagen OUT_DIR FONT.ttf
//
// OUT_DIR is the program's folder (the game looks for its data there); the same inputs always
// give the same bytes.
#include <stdio.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "engine/vfs/vfs.h"
#include "tools/datagen/assets.h"
#include "tools/datagen/bike.h"
#include "tools/datagen/course.h"
#include "tools/datagen/ground.h"
#include "tools/datagen/layout.h"
#include "tools/datagen/rider.h"
#include "tools/datagen/sky.h"
#include "tools/datagen/sound.h"
#include "tools/datagen/text.h"

static int write_archive(const std::string &path, const std::vector<DgFile> &files)
{
    std::vector<VfsPackMember> members;
    for (const DgFile &f : files)
        members.push_back({f.name.c_str(), f.data.data(), f.data.size()});
    return vfs_pack_archive(path.c_str(), members.data(), (int)members.size());
}

static int write_track(const std::string &dir, const std::vector<DgFile> &files)
{
    if (mkdir(dir.c_str(), 0777) != 0) {
        struct stat st;
        if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            return 0;
    }
    for (const DgFile &f : files)
        if (f.data.empty() || !dg_img_write_file(dir + "/" + f.name, f.data)) {
            fprintf(stderr, "datagen: can't write '%s/%s'\n", dir.c_str(), f.name.c_str());
            return 0;
        }
    return 1;
}

int main(int argc, char **argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: datagen OUT_DIR FONT.ttf\n");
        return 2;
    }
    std::string out = argv[1];
    DgFont font;
    if (!dg_text_open(&font, argv[2])) {
        fprintf(stderr, "datagen: can't open the font '%s'\n", argv[2]);
        return 1;
    }
    std::vector<DgFile> archive;
    int ok = dg_assets_make_fonts(&font, &archive) && dg_assets_make_hud(&font, &archive);
    dg_text_close(&font);
    if (!ok) {
        fprintf(stderr, "datagen: can't make the font sheets and HUD pictures\n");
        return 1;
    }
    dg_assets_make_misc(&archive);
    dg_sky_make(&archive);
    dg_bike_make(&archive);
    dg_rider_make(&archive);
    dg_sound_make(&archive);
    std::vector<DgFile> track;
    dg_ground_make_track(&track);
    dg_layout_make(&track, &archive);
    for (const DgFile &f : archive)
        if (f.data.empty()) {
            fprintf(stderr, "datagen: can't encode '%s'\n", f.name.c_str());
            return 1;
        }
    if (!write_archive(out + "/zzzz.vok", archive)) {
        fprintf(stderr, "datagen: can't write '%s/zzzz.vok'\n", out.c_str());
        return 1;
    }
    if (!write_track(out + "/" DG_COURSE_TRACK_DIR, track))
        return 1;
    return 0;
}
