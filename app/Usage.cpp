/*
 * Prints the fixed help text, which lists the modes, the options and two example HTTP calls to the
 * local service on port 1616.
 */
#include "app/Usage.h"

#include "platform/ConsoleLines.h"

// It has no arguments and no state. main calls it for a help request and for the Usage mode, in
// both cases after attachConsole. The literal ends without a newline because cliOut ends the last
// line.
void printUsage()
{
    // Through cliOut, which reports a write that fails; it ends the last line itself.
    cliOut("Karvo (GUI / CLI / HTTP)\n\n"
           "Usage:\n"
           "  Pellmor                             Start GUI\n"
           "  Pellmor --cli <image|folder>        OCR files/folders\n"
           "  Pellmor --shot                      Screenshot OCR\n"
           "  Pellmor --server                    Start HTTP service\n"
           "  Pellmor --port 1616                 Start HTTP service on port\n\n"
           "Options:\n"
           "  --coords                             Return coordinates\n"
           "  --layout                             Enable layout processing\n"
           "  --layout-strategy <name>             Layout strategy\n"
           "  --pdf                                Generate searchable PDF\n"
           "  --region <x,y,w,h>                   Screenshot region\n\n"
           "HTTP examples:\n"
           "  curl -F \"file=@image.png\" http://127.0.0.1:1616/ocr\n"
           "  curl --data-binary \"@image.png\" http://127.0.0.1:1616/ocr-raw");
}
