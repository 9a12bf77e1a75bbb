/*
 * Passes the host's arguments on and returns the result as exit code.
 */
#include "frame/startup.h"

int main(int argc, char** argv) { return morval::Main(argc, argv); }
