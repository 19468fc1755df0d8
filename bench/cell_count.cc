// Preloaded into the program by bench_terminal: counts the cells handed to
// ncurses (wadd_wch) and, at each refresh, stores the count so far as one
// 64-bit number at the start of the file named by CELL_COUNT_FILE, mapped
// into memory so that storing it costs no system call. It is stored before
// the refresh sends anything, so it is in the file once the terminal has
// the bytes of that refresh.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>

namespace {

long long gCells = 0;
long long* gShared = nullptr;
bool gOpened = false;

template <typename F>
F next(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

void publish() {
    if (!gOpened) {
        gOpened = true;
        const char* path = getenv("CELL_COUNT_FILE");
        const int fd = path ? open(path, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600) : -1;
        if (fd < 0) return;
        if (ftruncate(fd, sizeof gCells) == 0) {
            void* map = mmap(nullptr, sizeof gCells, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
            if (map != MAP_FAILED) gShared = static_cast<long long*>(map);
        }
        close(fd);
    }
    if (gShared != nullptr) *gShared = gCells;
}

}  // namespace

extern "C" {

// The curses types are only passed through: pointers do.
int wadd_wch(void* window, const void* glyph) {
    static auto real = next<int (*)(void*, const void*)>("wadd_wch");
    ++gCells;
    return real(window, glyph);
}

int wrefresh(void* window) {
    static auto real = next<int (*)(void*)>("wrefresh");
    publish();
    return real(window);
}

int doupdate() {
    static auto real = next<int (*)()>("doupdate");
    publish();
    return real();
}

}  // extern "C"
