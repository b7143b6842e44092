#include "app/shots/Shots.h"

// The screenshot mode alone, for the tests that run it as a program of its own.
int main(int argc, char** argv) { return vantrel::runShots(argc, argv); }
