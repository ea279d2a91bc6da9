/* A program that does nothing: the version-resource tests read its file. */
int main(void) { return 0; }
