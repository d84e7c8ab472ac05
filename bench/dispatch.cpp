// The cost of the object core's hot paths: a method call answered at once,
// one passed down a delegation chain, a notification firing, and making and
// disposing an object.
#include <benchmark/benchmark.h>

#include "host/exec.h"
#include "kt/core/KtBase.h"
#include "kt/core/Notify.h"
#include "kt/core/Object.h"
#include "kt/core/Root.h"

namespace {

// Two small classes, BenchOuter over BenchInner over Root, form a delegation chain in which each
// object holds its super object and passes on what it does not answer. Setup registers them, and
// each benchmark calls it before making objects.
constexpr uint32_t kOwnMethod = 0x7400001;

KtClass layerClasses[2];
const char* const kLayerNames[] = {"BenchInner", "BenchOuter"};
const char* const kLayerSupers[] = {"Root", "BenchInner"};

KtObject* LayerNew(KtClass* cls, KtWord) {
  KtObject* obj = NewInstance(cls);
  if (!obj) return nullptr;
  // The class pointer selects the super's name, so making a BenchOuter comes back here for its
  // BenchInner, which then makes a Root object.
  obj->super = NewObject(cls == &layerClasses[0] ? kLayerSupers[0] : kLayerSupers[1], TAG_DONE);
  // Without a super there is nothing to delegate to, so the bare instance is freed and creation
  // fails.
  if (!obj->super) {
    FreeInstance(obj);
    return nullptr;
  }
  return obj;
}

KtWord LayerDispose(KtObject* obj) {
  // The super goes first, because its pointer is stored in the instance freed next.
  DisposeObject(obj->super);
  FreeInstance(obj);
  return 1;
}

KtWord LayerDispatch(KtObject* obj, uint32_t methodID, const KtWord* args) {
  // Answered here without touching the super. Any other method goes one level down.
  if (methodID == kOwnMethod) return args[0] + 1;
  return DoMethodA(obj->super, methodID, args);
}

void Setup() {
  static bool done = false;
  if (done) return;
  done = true;
  InitExec();
  OpenKtLibrary();
  // The inner class is registered first, as the outer one names it as its super.
  for (int i = 0; i < 2; ++i)
    InitClass(&layerClasses[i], KtClassSpec{kLayerNames[i], "bench", 0x7400000, kLayerSupers[i], LayerNew,
                                            LayerDispose, LayerDispatch, nullptr, sizeof(KtObject), 1});
}

void BM_OwnMethod(benchmark::State& state) {
  Setup();
  KtObject* obj = NewObject("BenchOuter", TAG_DONE);
  KtWord value = 0;
  // Each result is the next argument, so the calls depend on one another and cannot be merged.
  for (auto _ : state) value = DoMethod(obj, kOwnMethod, value);
  benchmark::DoNotOptimize(value);
  DisposeObject(obj);
}
BENCHMARK(BM_OwnMethod);

void BM_RootMethodThroughTwoDelegations(benchmark::State& state) {
  Setup();
  KtObject* obj = NewObject("BenchOuter", TAG_DONE);
  for (auto _ : state) benchmark::DoNotOptimize(DoMethod(obj, Kt_GetUserData));
  DisposeObject(obj);
}
BENCHMARK(BM_RootMethodThroughTwoDelegations);

void BM_FireNotifyOneRecord(benchmark::State& state) {
  Setup();
  KtObject* source = NewObject("Root", TAG_DONE);
  KtObject* target = NewObject("BenchOuter", TAG_DONE);
  // The 2 counts the method and argument that follow. The target is a BenchOuter, so the call it
  // receives also travels down to Root.
  AddNotify(source, 0x7400002u, Kt_EveryTime, target, 2, Kt_SetUserData, Kt_TriggerValue);
  KtWord value = 0;
  for (auto _ : state) FireNotify(source, 0x7400002u, ++value);
  DisposeObject(target);
  DisposeObject(source);
}
BENCHMARK(BM_FireNotifyOneRecord);
BENCHMARK(BM_FireNotifyOneRecord)->Threads(2);

void BM_NewAndDisposeThreeLevels(benchmark::State& state) {
  Setup();
  for (auto _ : state) DisposeObject(NewObject("BenchOuter", Kt_SetUserData, 1, TAG_DONE));
}
BENCHMARK(BM_NewAndDisposeThreeLevels);

}  // namespace

BENCHMARK_MAIN();
