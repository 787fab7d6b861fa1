"""Methods are native, yet look and bind like the interpreter's own functions."""
import inspect
import types
import typing

import pytest

import corvane
from corvane import EDA, EdaReport, EdaScoreBreakdown

METHODS = [
    (EdaScoreBreakdown, "weighted_total", "(self) -> float", None),
    (EdaReport, "to_dict", "(self) -> Dict[str, Any]", None),
    (EDA, "__init__", "(self)", None),
    (EDA, "__getattr__", "(self, name: str) -> Any", None),
    (EDA, "__dir__", "(self)", None),
    (EDA, "_is_public", "(self, name: str) -> bool", None),
    (EDA, "_dir_safe", "(self, mod: Optional[module]) -> List[str]", None),
    (
        EDA,
        "_union_attrs",
        "(self) -> List[str]",
        "Union of public attributes across available backends (plus tarvo EDA API & public aliases).",
    ),
]


@pytest.mark.parametrize("cls, name, signature, doc", METHODS)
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
