// Test support: SDL's disk audio device writing to a temporary file of the test's own, removed
// when the test ends.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct DiskAudioFile {
    std::string path;

    ~DiskAudioFile()
    {
        if (!path.empty())
            unlink(path.c_str());
    }

    // Makes the file and points SDL's audio at it; false when no file could be made.
    bool start()
    {
        char name[] = "/tmp/kestrun-audio-XXXXXX";
        int fd = mkstemp(name);
        if (fd < 0)
            return false;
        close(fd);
        path = name;
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", path.c_str(), 1);
        return true;
    }

    // Everything the device wrote so far.
    std::vector<uint8_t> bytes() const
    {
        std::vector<uint8_t> file;
        FILE *f = fopen(path.c_str(), "rb");
        if (!f)
            return file;
        int c;
        while ((c = fgetc(f)) != EOF)
            file.push_back((uint8_t)c);
        fclose(f);
        return file;
    }
};
