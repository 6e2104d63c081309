// The program's entry: the PC brought up from the environment, then the
// program itself.
#include "app/program.h"
#include "platform/pc.h"

int main(int argc, char** argv) {
    pc::boot_from_environment(argc, argv);
    ProgramRun run{};
    run_program(argc, argv, run);
}
