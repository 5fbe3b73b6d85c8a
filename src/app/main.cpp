/*
 * Hands the command line to orvelle::run, whose result becomes the exit status.
 */
#include "app/startup.hpp"

int main(int argc, char** argv) { return orvelle::run(argc, argv); }
