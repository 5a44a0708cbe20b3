#include "server/LibraryServerDaemon.h"

int main() {
    return tarvo::LibraryServerDaemon().run();
}
