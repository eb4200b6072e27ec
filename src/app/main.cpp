#include "app/run.hpp"

// The process entry: everything happens in run().
int main() {
    return app::run();
}
