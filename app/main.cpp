// The editor's program: everything happens in LumivarMain.
#include "app/Startup.h"

int main(int argc, char** argv)
{
    return LumivarMain(argc, argv);
}
