// The scene export of the editor: the loaded track written as "track.pov", a scene description
// for an outside ray tracer that declares one mesh per statue model, the unions `statues` and
// `billboards`, and the `ground` height field over the track's "terrain.png".
//
// The file only declares; the scene that includes it brings lights, a camera and one macro per
// billboard texture (each billboard is written as a call of the macro named after its texture).
// It shows the heights of the last terrain save, since nothing else is saved by the export.
//
// Identifiers are made from file names: one leading "@" skipped, the text from the last "/" (that
// character included) up to the last "." after it, "_" first when that starts with a digit, every
// byte other than an ASCII letter or digit written as "_" ("@models/big-rock.old.zv" gives
// "_big_rock_old"); a name that leaves nothing gives "_". Two distinct model names that make the
// same identifier would declare it twice, so the later one gets "_2", "_3", ... appended.
// Texture file names are written inside quotes with '"' and '\' escaped and control bytes as "_".
//
// Numbers are written with "%f", which the program's "C" numeric locale keeps as "1.500000".
#pragma once

struct VfsStream;

// Writes "track.pov" of the loaded track (through a temporary file that replaces the old one only
// once complete). 1 with the status "Pov!"; 0 with the status "Can't open 'track.pov'" (also
// logged) when there is no track or the file can't be created, or "Can't save 'track.pov'" when
// a write fails (the old file then stays).
int editor_export_pov(void);

// Writes the identifier of a file name to a stream, character by character.
void editor_pov_identifier(VfsStream *s, const char *name);
