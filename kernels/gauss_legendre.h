// Nodes and weights of the n-point Gauss-Legendre rule on [-1, 1]: the
// positive nodes first, in descending order (node i for i < (n + 1) / 2),
// then their negatives (node n - 1 - i = -node i), each weight with its
// node's mirror; the middle node of an odd rule is zero. Newton's method on
// the three-term recurrence to rounding; no allocation.
#ifndef TAVREL_GAUSS_LEGENDRE_H
#define TAVREL_GAUSS_LEGENDRE_H

#include <cstddef>

namespace tavrel {

void GaussLegendre(std::size_t n, double *nodes, double *weights);

// The same for the node pairs first ... last - 1 only (node i and node
// n - 1 - i, i < (n + 1) / 2), each formed on its own, so that parts formed
// on several threads give the rule's bits.
void GaussLegendrePairs(std::size_t n, std::size_t first, std::size_t last, double *nodes,
                        double *weights);

} // namespace tavrel

#endif
