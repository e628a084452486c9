// Does nothing and ends with exit code 0: the baseline of the start-up measurement (how long Wine
// takes to start and end a program at all).
int main() {
  return 0;
}
