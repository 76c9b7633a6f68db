#pragma once
// The whole desktop program, from the application object to its orderly end. main() is only this,
// so that a test can run the real program in a child process of its own.

int runProgram(int argc, char** argv);
