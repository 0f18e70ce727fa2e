// Fuzz target: the TORV_OPTIONS reader over any text, looked up by fixed names and by a name
// taken from the input itself.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <string>

#include "platform/torv_log.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The first line names one more option to look up; the whole input is the options text.
    std::string text((const char *)data, size);
    std::string options(text.c_str()); // the reader sees text up to the first NUL
    size_t newline = options.find('\n');
    std::string name = newline == std::string::npos ? std::string() : options.substr(0, newline);
    static const char *const NAMES[] = {"dsnd",
                                        "waveout",
                                        "fullscreen",
                                        "threaded",
                                        "dinput",
                                        "dinputsticksonly",
                                        "sound-channels",
                                        "sound-rate",
                                        "sound-mixahead",
                                        "messagebox",
                                        ""};
    for (const char *n : NAMES) {
        int b = torv_option_bool_in(options.c_str(), n, 7);
        int i = torv_option_int_in(options.c_str(), n, -7);
        if (b != 0 && b != 1 && b != 7)
            __builtin_trap();
        (void)i;
    }
    torv_option_bool_in(options.c_str(), name.c_str(), 1);
    torv_option_int_in(options.c_str(), name.c_str(), 0);
    return 0;
}
