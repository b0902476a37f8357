// Program entry (replaced by the entry with both run modes).
int main() { return 0; }
