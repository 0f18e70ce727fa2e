#define MAX_BONE 10  // Start of every shader: at most MAX_BONE bones per draw, four per vertex.
