/*
 * Passes the command line to launch() and exits with its result.
 */
#include "app/shell/Launch.h"

int main(int argc, char** argv) { return vantrel::launch(argc, argv); }
