// The program's entry.
#include "app/qelApp.h"

int main(int argc, char** argv)
{
    return qel_main(argc, argv);
}
