// Reads past the end of a heap block and so ends with a report of the
// address sanitizer: the program a sanitizer build's test runs to see that
// such a report reaches the test.
#include <cstdio>
#include <vector>

int main(int argc, char**) {
    std::vector<int> block(4);
    volatile int past = 4 + argc;
    std::printf("%d\n", block.data()[past]);
    return 0;
}
