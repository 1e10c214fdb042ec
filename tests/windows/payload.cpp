// What the installer's test installs in place of the real program (which
// needs Qt for Windows): a Windows program with the program's resources.
int main() { return 0; }
