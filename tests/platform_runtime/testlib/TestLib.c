/* A tiny library loaded by the dynamic loading tests. */
int quellan_test_answer(void) { return 42; }
