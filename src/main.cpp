// The program's entry.
#include "core/qelApp.h"

int main(int argc, char** argv)
{
    return qel_main(argc, argv);
}
