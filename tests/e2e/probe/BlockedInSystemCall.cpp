// Takes the terminal as the program does, shows a line, then waits inside
// open(2) of the FIFO named by its argument, which no one ever opens for
// writing: a system call that never returns by itself.
#include <fcntl.h>

#include "console/Screen.h"
#include "platform/TerminalDisplay.h"
#include "platform/TerminalSession.h"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    questioneer::TerminalSession session;
    questioneer::TerminalDisplay display(session);
    questioneer::Screen screen(80);
    screen.write("WAITING IN OPEN");
    display.present(screen);
    open(argv[1], O_RDONLY);
    return 1;
}
