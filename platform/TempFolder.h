#pragma once
#include <QString>

// Where temporary files go. Qt, Poppler and ONNX Runtime each read TMPDIR for themselves, and
// Qt takes one that names no folder for no folder at all: its temporary files then land in
// "/" (for root) or cannot be made (for anyone else). So, before anything reads it, a TMPDIR
// that does not name a folder this user can write in is replaced by /tmp for the whole
// process and what it starts, with a line on stderr that says so. Returns the folder that
// temporary files now go to.
QString settleTempFolder();
