// The donor of the tests' precompiled header; it compiles nothing of its own.
