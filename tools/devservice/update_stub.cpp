// The update program the reference service hands out: it leaves the marker
// file "update-stub-ran" in its current folder (the client's) holding its
// process id, and ends. It stands in for a real installer in tests and
// development runs.
#include <cstdio>
#include <unistd.h>

int main() {
    std::FILE* marker = std::fopen("update-stub-ran", "w");
    if (marker == nullptr)
        return 1;
    std::fprintf(marker, "%d\n", static_cast<int>(::getpid()));
    return std::fclose(marker) == 0 ? 0 : 1;
}
