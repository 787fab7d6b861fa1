"""Methods are native, yet look and bind like the interpreter's own functions."""
import builtins
import inspect
import types
import typing

import pandas as pd
import pytest

import corvane
from corvane import EDA, EdaReport, EdaScoreBreakdown
from helpers import RECORD_AND_FACADE_METHODS


@pytest.mark.parametrize("cls, name, signature, doc", RECORD_AND_FACADE_METHODS)
def test_method_identity_and_signature(cls, name, signature, doc):
    func = cls.__dict__[name]
    assert func.__name__ == name
    assert func.__qualname__ == f"{cls.__name__}.{name}"
    assert func.__module__ == "corvane"
    assert func.__doc__ == doc
    assert func.__defaults__ is None
    assert func.__kwdefaults__ is None
    assert func.__globals__ is vars(corvane)
    assert str(inspect.signature(func)) == signature
    assert repr(func).startswith(f"<function {cls.__name__}.{name} at 0x")


def test_annotations_are_evaluated_objects():
    assert EDA._dir_safe.__annotations__ == {
        "mod": typing.Optional[types.ModuleType],
        "return": typing.List[str],
    }
    assert EDA.__init__.__annotations__ == {}
    assert EdaScoreBreakdown.weighted_total.__annotations__ == {"return": float}


def test_methods_bind_to_instances_and_stay_plain_on_the_class():
    eda = EDA()
    bound = eda._is_public
    assert isinstance(bound, types.MethodType)
    assert bound.__self__ is eda and bound.__func__ is EDA.__dict__["_is_public"]
    assert EDA._is_public is EDA.__dict__["_is_public"]
    assert EDA._is_public(eda, "x") is True
    assert str(inspect.signature(bound)) == "(name: str) -> bool"
    assert bound(name="_x") is False
    assert EDA._is_public(self=eda, name="y") is True


def test_function_attributes_are_writable_like_a_python_function():
    func = EDA.__dict__["_is_public"]
    func.custom = 1
    assert func.__dict__ == {"custom": 1}
    del func.custom
    with pytest.raises(TypeError, match="__name__ must be set to a string object"):
        func.__name__ = 3


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda e: e._is_public(), "EDA._is_public() missing 1 required positional argument: 'name'"),
        (lambda e: EDA._is_public(), "EDA._is_public() missing 2 required positional arguments: 'self' and 'name'"),
        (lambda e: e._is_public("a", "b"), "EDA._is_public() takes 2 positional arguments but 3 were given"),
        (lambda e: e._union_attrs(1), "EDA._union_attrs() takes 1 positional argument but 2 were given"),
        (lambda e: EDA._union_attrs(), "EDA._union_attrs() missing 1 required positional argument: 'self'"),
        (lambda e: e._is_public(nm="a"), "EDA._is_public() got an unexpected keyword argument 'nm'"),
        (lambda e: e._is_public("a", name="b"), "EDA._is_public() got multiple values for argument 'name'"),
        (lambda e: e._is_public(**{"name": "a", "x": 1}), "EDA._is_public() got an unexpected keyword argument 'x'"),
        (lambda e: EdaScoreBreakdown.weighted_total(e, 1),
         "EdaScoreBreakdown.weighted_total() takes 1 positional argument but 2 were given"),
    ],
)
def test_bad_calls_raise_the_interpreters_type_errors(call, message):
    with pytest.raises(TypeError) as info:
        call(EDA())
    assert str(info.value) == message


def test_functions_are_collected_with_their_class():
    import gc
    import weakref

    ns = {}
    exec("import corvane\nclass Sub(corvane.EDA):\n    pass\n", ns)
    ref = weakref.ref(ns["Sub"])
    del ns
    gc.collect()
    assert ref() is None


def test_the_function_type_cannot_be_instantiated():
    with pytest.raises(TypeError):
        type(EDA.__init__)()


def test_signature_shows_the_current_defaults():
    func = EdaReport.__dict__["to_markdown"]
    saved = dict(func.__kwdefaults__)
    try:
        func.__kwdefaults__["max_mi"] = 3
        assert str(inspect.signature(func)) == "(self, *, max_mi: int = 3, max_cat: int = 15) -> str"
    finally:
        func.__kwdefaults__ = saved


def test_a_default_that_leaves_its_dict_during_binding_stays_alive():
    func = EdaReport.__dict__["to_markdown"]
    saved = func.__kwdefaults__

    class Limit:
        def __index__(self):
            return 1

    class Key(str):
        __hash__ = str.__hash__

        def __eq__(self, other):
            # the lookup of max_cat drops the max_mi default from the dict
            if isinstance(defaults.get("max_mi"), Limit):
                defaults["max_mi"] = 0
            return str.__eq__(self, other)

    defaults = {"max_mi": Limit(), Key("max_cat"): 5}
    func.__kwdefaults__ = defaults
    report = EdaReport({}, {}, {}, {"mutual_information_top_by_target": {"y": {"a": 1.0, "b": 0.5}}}, {}, {},
                       EdaScoreBreakdown(*[1.0] * 13), 1.0, [])
    try:
        lines = report.to_markdown().splitlines()
    finally:
        func.__kwdefaults__ = saved
    assert [line for line in lines if line.startswith("    - ")] == ["    - a: 1.0000"]


def test_functions_copy_and_pickle_by_reference():
    import copy
    import pickle

    func = EDA.__dict__["_is_public"]
    assert copy.copy(func) is func and copy.deepcopy(func) is func
    assert pickle.loads(pickle.dumps(func)) is func


def test_the_function_type_is_immutable_and_names_its_module():
    ftype = type(EDA.__init__)
    with pytest.raises(TypeError):
        ftype.__repr__ = lambda self: "x"
    with pytest.raises(TypeError):
        ftype.anything = 1
    assert ftype.__module__ == "corvane"
    assert EDA.__init__.__module__ == "corvane"


@pytest.fixture
def fresh_method():
    """A function of a fresh module execution, so that changes to it stay local."""
    import importlib.util

    found = importlib.util.find_spec("corvane")
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module.EDA, module.EDA.__dict__["_is_public"]


@pytest.mark.parametrize("attribute, value", [
    ("__doc__", "documented"),
    ("__doc__", None),
    ("__annotations__", {"name": int}),
    ("__kwdefaults__", {"x": 1}),
    ("__module__", "elsewhere"),
    ("__module__", 7),
])
def test_function_attributes_are_writable(fresh_method, attribute, value):
    _, func = fresh_method
    setattr(func, attribute, value)
    assert getattr(func, attribute) == value


@pytest.mark.parametrize("attribute, value, message", [
    ("__defaults__", [1], "__defaults__ must be set to a tuple object"),
    ("__kwdefaults__", 1, "__kwdefaults__ must be set to a dict object"),
    ("__annotations__", [], "__annotations__ must be set to a dict object"),
])
def test_function_attributes_refuse_wrong_types(fresh_method, attribute, value, message):
    _, func = fresh_method
    with pytest.raises(TypeError, match=message):
        setattr(func, attribute, value)


def test_positional_defaults_take_part_in_calls(fresh_method):
    cls, func = fresh_method
    func.__defaults__ = ("_hidden",)
    assert cls()._is_public() is False
    assert str(inspect.signature(func)) == "(self, name: str = '_hidden') -> bool"
    func.__defaults__ = (cls(), "visible")
    assert func() is True
    with pytest.raises(TypeError, match=r"EDA\._is_public\(\) takes from 0 to 2 positional arguments but 3 were given"):
        func(1, 2, 3)
    func.__defaults__ = None
    with pytest.raises(TypeError, match="missing 1 required positional argument: 'name'"):
        cls()._is_public()


def test_a_set_signature_is_what_inspect_returns(fresh_method):
    _, func = fresh_method
    replacement = inspect.Signature([inspect.Parameter("x", inspect.Parameter.POSITIONAL_ONLY)])
    func.__signature__ = replacement
    assert inspect.signature(func) is replacement
    del func.__signature__
    assert str(inspect.signature(func)) == "(self, name: str) -> bool"


RECURSION_LOOPS = {
    "facade forwarding to itself": "e = corvane.EDA(); e._np = e; e.anything",
    "listing through itself": "e = corvane.EDA(); e._pd = e; dir(e)",
    "a chain of 20,000 objects": """
chain = [corvane.EDA() for _ in range(20_000)]
for a, b in zip(chain, chain[1:]):
    a._np = b
chain[-1]._np = chain[-1]
chain[0].anything
""",
    "formatting that renders the report again, raised limit": """
sys.setrecursionlimit(5000)
class Rows(int):
    def __format__(self, format_spec):
        return report.to_markdown()
report = corvane.EdaReport({"n_rows": Rows(1)}, {}, {}, {}, {}, {},
                           corvane.EdaScoreBreakdown(*[1.0] * 13), 1.0, [])
report.to_markdown()
""",
}


@pytest.mark.parametrize("code", RECURSION_LOOPS.values(), ids=RECURSION_LOOPS.keys())
def test_recursion_through_native_methods_raises_recursion_error(run_python, code):
    proc = run_python("import sys, corvane\ntry:\n" + "\n".join("    " + line for line in code.strip().splitlines())
                      + "\nexcept RecursionError as e:\n    print('RecursionError', e)\n", check=False)
    assert proc.returncode == 0, proc.stderr
    assert proc.stdout.startswith("RecursionError maximum recursion depth exceeded")


@pytest.mark.filterwarnings("ignore")
def test_engine_methods_run_in_a_frame_of_the_module():
    import sys

    seen = []

    class Spy(EDA):
        def _pct(self, x):
            caller = sys._getframe(1)
            seen.append((caller.f_code.co_name, caller.f_code.co_filename, caller.f_globals is vars(corvane)))
            return super()._pct(x)

    Spy().eda_report_and_score(__import__("pandas").DataFrame({"a": [1.0, 2.0, 3.0]}))
    assert seen and set(seen) == {("eda_report_and_score", corvane.__file__, True)}


def test_library_warnings_are_attributed_to_the_module(run_python):
    # pandas warns about is_categorical_dtype at the first frame outside pandas:
    # the analysis' own, so the default filters hide it from a script.
    code = """
import warnings, corvane, pandas as pd
df = pd.DataFrame({"t": list("abc"), "x": [1.0, 2.0, 3.0]})
corvane.EDA().eda_report_and_score(df)
with warnings.catch_warnings(record=True) as caught:
    warnings.simplefilter("always")
    corvane.EDA().eda_report_and_score(df)
print(sorted({(w.category.__name__, w.filename == corvane.__file__) for w in caught}))
"""
    proc = run_python(code)
    assert proc.stderr == ""
    assert proc.stdout.strip() == "[('DeprecationWarning', True)]"


@pytest.mark.filterwarnings("ignore")
def test_methods_keep_the_builtins_their_module_had_when_they_were_made(monkeypatch, capsys):
    # A Python function takes its module's builtins when it is made; a later
    # rebinding of the module's __builtins__ leaves it printing.
    module = types.ModuleType("plain")
    exec("def show(x):\n    print(x)", vars(module))
    df = pd.DataFrame({"x": [1.0, 2.0, 4.0], "y": [0.5, 0.25, 2.0]})
    document = EDA().eda_md(df, target="y")

    module.__builtins__ = {}
    monkeypatch.setattr(corvane, "__builtins__", {})
    module.show("plain")
    EDA().eda_print(df, target="y")
    assert capsys.readouterr().out == "plain\n" + document + "\n"
    assert EDA.__dict__["eda_print"].__builtins__ is module.show.__builtins__ is vars(builtins)
