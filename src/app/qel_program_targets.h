// The program's own address targets: the global objects of the mixer and the
// show, and the tracks with their layers, clips and clip effects through the
// track manager, and the render output's final-effect parameters. Start-up
// installs them into the address resolver. Clip effect selectors, the
// playlist, the preload bank and the keystone stage answer nothing until
// their rooms provide them.
// Main thread only.
#pragma once
#include "widgets/qel_address_resolver.h"

qel_address_targets& qel_program_address_targets();
