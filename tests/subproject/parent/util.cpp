// SPDX-License-Identifier: MIT
// The parent's own library, built beside TORVA.
int ParentAnswer() { return 42; }
