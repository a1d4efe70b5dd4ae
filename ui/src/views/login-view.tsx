import type { StatusRecord } from '../status';

export function LoginView(_props: { status: StatusRecord; onRefresh: () => void }) {
  return (
    <div class="login-view">
      <h1>账户认证</h1>
      <p class="subtitle">登录 Vorn 平台以使用全部功能</p>
    </div>
  );
}
