// Start-up of the file system: the user folder, the log file's name and the game-data check.
//
// Kept apart from the rest of the file system because it reads g_vfs_game_data_digest, which
// only programs that call vfs_init define.
#include "engine/vfs/vfs.h"

#include <string>

#include "engine/core/rmd160.h"
#include "platform/torv_log.h"

// Longest log file name handed to the log (a longer one is not used at all).
static const size_t MAX_LOG_NAME = 1023;

int vfs_init(void)
{
    const char *user = vfs_base_dir(0);
    if (user) {
        vfs_make_parent_dirs(user);
        std::string log_name = std::string(user) + "lastlog.txt";
        if (log_name.size() <= MAX_LOG_NAME)
            torv_log("TORV_LOGFILE=%s", log_name.c_str());
    }
    for (int n = 0; const char *dir = vfs_base_dir(n); n++) {
        uint8_t digest[20];
        std::string path = std::string(dir) + "zzzz.vok";
        if (vfs_digest_game_data(path.c_str(), digest) &&
            rmd160_matches_hex(g_vfs_game_data_digest, digest))
            return 1;
    }
    return 0;
}
