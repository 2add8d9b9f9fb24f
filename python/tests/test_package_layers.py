"""The package's layers, read from the source with `ast` (nothing is imported):
no module imports another that imports it back, directly or around a circle,
and no lower layer imports a higher one. Imports inside functions count too:
a circle through a deferred import is a circle all the same."""

import ast
from pathlib import Path

import pytest

PACKAGE = Path(__file__).resolve().parents[1] / "tavrel"
# Written into an installed package only (python/setup.py); imports nothing.
GENERATED = ("_installation",)

# (modules, what they must not import); a name is a module or a subpackage.
LAYERS = [
    (("constants", "grid", "errors", "_version", "command_options", "elapsed_time"), ("*",)),
    (("checks", "conventions"), ("_native", "io", "patterns", "plots", "campaign", "session",
                                 "transform", "synth", "cli")),
    (("_native",), ("io", "patterns", "plots", "campaign", "session", "transform", "cli")),
    (("patterns",), ("io", "plots", "campaign", "session", "transform", "cli")),
    (("io",), ("plots", "campaign", "session", "transform", "cli")),
    (("plots",), ("campaign", "cli")),
    (("campaign",), ("cli", "uncertainty")),
    (("uncertainty",), ("cli",)),
    # The decisions are shared by Session, transform, batch and the command line.
    (("decisions",), ("plots", "campaign", "session", "transform", "cli", "uncertainty")),
]


def module_names():
    """{dotted name below tavrel: path}; a package is its __init__ (the
    package tavrel itself is "")."""
    names = {}
    for path in PACKAGE.rglob("*.py"):
        parts = list(path.relative_to(PACKAGE).with_suffix("").parts)
        if parts[-1] == "__init__":
            parts = parts[:-1]
        names[".".join(parts)] = path
    return names


def _resolve(module, is_package, level, target):
    """The dotted name (below tavrel) of a relative import's base."""
    base = module.split(".") if module else []
    if not is_package:
        base = base[:-1]
    if level > 1:
        base = base[:len(base) - (level - 1)]
    return ".".join(base + (target.split(".") if target else []))


def imports_of(module, path, modules):
    """The modules of the package that `module` imports, each with its line."""
    tree = ast.parse(path.read_text(), str(path))
    is_package = path.name == "__init__.py"
    found = []

    def add(name, line):
        # `from .io import measurement` imports io.measurement; `from .io
        # import read_x` only io (its __init__).
        while name and name not in modules:
            name = name.rpartition(".")[0]
        if name != module:
            found.append((name, line))

    for node in ast.walk(tree):
        if isinstance(node, ast.ImportFrom):
            if node.level:
                base = _resolve(module, is_package, node.level, node.module)
            elif node.module and node.module.split(".")[0] == "tavrel":
                base = node.module.partition(".")[2]
            else:
                continue
            for alias in node.names:
                whole = "%s.%s" % (base, alias.name) if base else alias.name
                add(whole if whole in modules else base, node.lineno)
        elif isinstance(node, ast.Import):
            for alias in node.names:
                if alias.name.split(".")[0] == "tavrel":
                    add(alias.name.partition(".")[2], node.lineno)
    return found


def import_graph():
    modules = module_names()
    graph = {m: imports_of(m, path, modules | dict.fromkeys(GENERATED))
             for m, path in modules.items()}
    graph.update({m: [] for m in GENERATED})
    return graph


def test_every_module_parses_and_the_graph_sees_the_subpackages():
    graph = import_graph()
    for name in ("constants", "grid", "_native.native", "io.measurement", "patterns.results",
                 "plots.far_field", "campaign.batch", "cli"):
        assert name in graph, name
    # The reader's own imports are found: a graph that saw nothing would pass below.
    assert "io.scan_text" in {target for target, _ in graph["io.scan_reader"]}


def find_cycle(graph):
    """One circle of imports as [a, b, ..., a], or None."""
    state, stack = {}, []

    def visit(node):
        state[node] = "open"
        stack.append(node)
        for target, _ in graph.get(node, ()):
            if state.get(target) == "open":
                return stack[stack.index(target):] + [target]
            if target not in state:
                cycle = visit(target)
                if cycle:
                    return cycle
        stack.pop()
        state[node] = "done"
        return None

    for node in sorted(graph):
        if node not in state:
            cycle = visit(node)
            if cycle:
                return cycle
    return None


def test_no_import_circle_in_the_package():
    cycle = find_cycle(import_graph())
    assert cycle is None, "import circle: " + " -> ".join("tavrel." + m if m else "tavrel"
                                                         for m in cycle)


def test_the_circle_finder_finds_a_circle():
    graph = {"a": [("b", 1)], "b": [("c", 2)], "c": [("a", 3)], "d": [("a", 4)]}
    assert find_cycle(graph) == ["a", "b", "c", "a"]
    assert find_cycle({"a": [("b", 1)], "b": []}) is None


def _inside(module, prefix):
    return module == prefix or module.startswith(prefix + ".")


@pytest.mark.parametrize("lower, forbidden", LAYERS, ids=[",".join(m) for m, _ in LAYERS])
def test_no_lower_layer_imports_a_higher_one(lower, forbidden):
    graph = import_graph()
    wrong = []
    for module, targets in graph.items():
        if not any(_inside(module, prefix) for prefix in lower):
            continue
        for target, line in targets:
            if any(_inside(target, prefix) for prefix in lower):
                continue
            if forbidden == ("*",) or any(_inside(target, f) for f in forbidden) or target == "":
                wrong.append("%s:%d imports %s" % (module, line, target or "tavrel"))
    assert not wrong, "; ".join(wrong)


def test_only_the_entry_point_imports_the_command_line():
    graph = import_graph()
    wrong = [m for m, targets in graph.items() if m != "__main__"
             and any(t == "cli" for t, _ in targets)]
    assert not wrong


def test_every_subpackage_is_installed():
    """pyproject.toml names its packages one by one: a new subpackage must be
    among them, or the installed command fails to import it."""
    import tomllib
    project = tomllib.loads((PACKAGE.parent / "pyproject.toml").read_text())
    listed = set(project["tool"]["setuptools"]["packages"])
    found = {"tavrel" + ("." + ".".join(p.parent.relative_to(PACKAGE).parts)
                         if p.parent != PACKAGE else "")
             for p in PACKAGE.rglob("__init__.py")}
    assert found <= listed, sorted(found - listed)
