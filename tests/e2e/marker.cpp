// Stands in for a new launcher executable in the self-update scenario: when started, it leaves a
// file in its working folder so the test can see the restart happened.
#include <fstream>

int main() {
    std::ofstream("restarted.txt") << "restarted\n";
    return 0;
}
